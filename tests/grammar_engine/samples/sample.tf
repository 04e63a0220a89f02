# Static site bucket with a CDN in front
terraform {
  required_version = ">= 1.5"
  required_providers {
    aws = {
      source  = "hashicorp/aws"
      version = "~> 5.0"
    }
  }
}

variable "site_name" {
  type        = string
  description = "Name of the site"
  default     = "docs"
}

locals {
  bucket = "${var.site_name}-static-${terraform.workspace}"
  tags   = { Project = var.site_name, Managed = true }
}

resource "aws_s3_bucket" "site" {
  bucket = local.bucket
  tags   = local.tags
}

resource "aws_s3_object" "pages" {
  for_each     = fileset("${path.module}/public", "**/*.html")
  bucket       = aws_s3_bucket.site.id
  key          = each.value
  source       = "${path.module}/public/${each.value}"
  content_type = "text/html"
}

output "bucket_arn" {
  value = aws_s3_bucket.site.arn
}

// instance count depends on the environment
module "cdn" {
  source = "./modules/cdn"
  count  = var.site_name == "docs" ? 1 : 0
  origin = aws_s3_bucket.site.bucket_regional_domain_name
}
